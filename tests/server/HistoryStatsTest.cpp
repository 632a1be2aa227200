// The history page's figures, counted as the desktop program counts them.
#include <gtest/gtest.h>

#include "server/web/HistoryStats.h"

namespace tw::test {
namespace {

using server::LedgerDay;

// Gives each date one LedgerDay on the given ledger with 1500 seconds and one completed session,
// so two ledgers on one date add up to 3000 seconds and two sessions.
QList<LedgerDay> sessionDays(const QStringList& dates, const QString& ledger = "L1") {
    QList<LedgerDay> days;
    for (const QString& date : dates) days.append(LedgerDay{ledger, {date, 1500, 1}, {}});
    return days;
}

TEST(HistoryStats, TheCurrentStreakToleratesAnUnfinishedToday) {
    struct Case {
        const char* name;
        QStringList dates;
        int streak;
    };
    // With today 7 March, a run ending yesterday still counts while today has nothing yet; once
    // yesterday is empty, only a session today keeps a streak, and that streak is 1.
    const QDate today(2025, 3, 7);
    const QList<Case> cases{
        {"three days before, none yet today", {"2025-03-04", "2025-03-05", "2025-03-06"}, 3},
        {"and one today", {"2025-03-04", "2025-03-05", "2025-03-06", "2025-03-07"}, 4},
        {"yesterday empty, one today", {"2025-03-05", "2025-03-07"}, 1},
        {"yesterday empty, none today", {"2025-03-05"}, 0},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(server::summarize(sessionDays(c.dates), today).currentStreak, c.streak) << c.name;
}

TEST(HistoryStats, OnlyCompletedSessionsMakeAStreak) {
    // The runs are 1–2 March and 4–6 March, so the longest is 3.
    auto days = sessionDays({"2025-03-01", "2025-03-02", "2025-03-04", "2025-03-05", "2025-03-06"});
    EXPECT_EQ(server::summarize(days, QDate(2025, 3, 10)).longestStreak, 3);
    // Focus time without a completed session breaks the run.
    days[3].day.sessions = 0;
    // days[3] is 5 March, so the runs become 1–2, 4 and 6 March: the longest is 2, and the current
    // one is 1 because today, 6 March, has its own session.
    const auto s = server::summarize(days, QDate(2025, 3, 6));
    EXPECT_EQ(s.longestStreak, 2);
    EXPECT_EQ(s.currentStreak, 1);
}

TEST(HistoryStats, LedgersAddUpAndTheSeriesRunsToToday) {
    QList<LedgerDay> days = sessionDays({"2025-03-01", "2025-03-04"}, "L1");
    days += sessionDays({"2025-03-04"}, "L2");
    // Its 60 seconds and 2 sessions give totals of 3 × 1500 + 60 = 4560 seconds and 1 + 1 + 1 + 2
    // = 5 sessions, though it never lands in the series.
    days.append(LedgerDay{"L2", {"not-a-date", 60, 2}, {}});
    // Wednesday 5 March: the week runs from Monday 3 March.
    const auto s = server::summarize(days, QDate(2025, 3, 5));
    // The series has one entry per day from the earliest parsed date, 1 March, to today, 5 March,
    // which makes five.
    ASSERT_EQ(s.series.size(), 5);
    EXPECT_EQ(s.series[0].date, QDate(2025, 3, 1));
    EXPECT_EQ(s.series[1].seconds, 0) << "a day without an entry shows zeros";
    EXPECT_EQ(s.series[3].seconds, 3000) << "both ledgers' 4 March";
    EXPECT_EQ(s.series[3].sessions, 2);
    EXPECT_EQ(s.today.seconds, 0);
    EXPECT_EQ(s.weekSeconds, 3000);
    EXPECT_EQ(s.weekSessions, 2);
    EXPECT_EQ(s.totalSeconds, 4560) << "a date that does not parse still counts in the totals";
    EXPECT_EQ(s.totalSessions, 5);

    const auto week = server::lastDays(s, QDate(2025, 3, 5), 7);
    ASSERT_EQ(week.size(), 7);
    // Seven days ending 5 March start on 27 February, so index 5 is 4 March.
    EXPECT_EQ(week.front().date, QDate(2025, 2, 27));
    EXPECT_EQ(week[5].seconds, 3000);
}

TEST(HistoryStats, AnEmptyHistoryIsTodayWithZeros) {
    const auto s = server::summarize({}, QDate(2025, 3, 5));
    ASSERT_EQ(s.series.size(), 1);
    EXPECT_EQ(s.series[0].date, QDate(2025, 3, 5));
    EXPECT_EQ(s.longestStreak, 0);
}

}  // namespace
}  // namespace tw::test
