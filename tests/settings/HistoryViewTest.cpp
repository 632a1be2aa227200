// The history window's content over a real timer model on a fake clock.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "common/TestSupport.h"
#include "settings/HistoryAccessibility.h"
#include "settings/HistoryDayHeader.h"
#include "settings/HistoryDayTable.h"
#include "settings/HistoryStreakRow.h"
#include "settings/HistoryText.h"
#include "settings/HistoryView.h"
#include "support/AccessibleEvents.h"
#include "timer/DriftLog.h"
#include "timer/TimerFixture.h"

namespace tw::test {
namespace {

// Records the regions of the paint events a widget receives.
class PaintRecorder : public QObject {
public:
    // The union of every paint region the watched widget has received since the filter was
    // installed.
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override {
        // Returning false lets the widget still paint; the filter only watches.
        if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

// The locale for the scope of a test.
class ScopedLocale {
public:
    // Saves the default locale on construction and restores it on destruction. A test's locale
    // therefore reaches only QLocale objects made inside its scope.
    explicit ScopedLocale(const QLocale& locale) : old_(QLocale()) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(old_); }

private:
    QLocale old_;
};

// A history view over the timer fixture's model and fake clock, with US English formatting and a
// drift log in a fresh temporary directory. Each test seeds defaults and then calls build, which
// makes the model and the view.
class HistoryViewTest : public TimerFixture {
public:
    // Declared before view, so it outlives the view and restores the earlier default only after
    // the view is gone.
    ScopedLocale locale{QLocale(QLocale::English, QLocale::UnitedStates)};
    QTemporaryDir dir;
    std::unique_ptr<DriftLog> drifts;
    std::unique_ptr<HistoryView> view;

    void SetUp() override {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a display (run under scripts/with-desktop)";
        // The log file lives in the temporary directory, so every test starts with no drifts
        // recorded, timed from the fake clock's now.
        drifts =
            std::make_unique<DriftLog>(dir.filePath(QStringLiteral("drift-log.json")), clock.now());
    }
    void TearDown() override { view.reset(); }

    // Stores the encoded history under weeklyFocusHistory in defaults. Tests call it before build,
    // which makes the model.
    void seed(const QMap<QString, FocusHistory::Totals>& days) {
        FocusHistory h;
        h.days = days;
        defaults.setData(QStringLiteral("weeklyFocusHistory"), h.encode());
    }
    // `count` days ending yesterday with busy days of up to 2 hours, and none today.
    static QMap<QString, FocusHistory::Totals> year(int count) {
        // Day i back from yesterday gets 1 + i % 4 sessions at 1500 s each, plus 30 s. For
        // example, i = 0 gives 1530 s with one session, and i = 3 gives 6030 s with four.
        QMap<QString, FocusHistory::Totals> days;
        // Yesterday is fixed at March 6, because the fake clock's today is March 7 (an empty
        // history's single row reads "Fri, Mar 7").
        const QDate yesterday(2025, 3, 6);
        for (int i = 0; i < count; ++i) {
            const qint64 sessions = 1 + i % 4;
            days.insert(Calendar::dayKey(yesterday.addDays(-i)),
                        {1500.0 * sessions + 30, sessions});
        }
        return days;
    }
    // Makes the model from the seeded defaults, then a view over it and the given drift log (null
    // for none), sized to the view's own constants.
    HistoryView& build(const DriftLog* log) {
        make();
        view = std::make_unique<HistoryView>(*model, log);
        view->resize(HistoryView::kWidth, HistoryView::kHeight);
        return *view;
    }
    HistoryDayTable& table() { return *view->table(); }
    // The last row is always today.
    int lastRow() { return table().rowCount() - 1; }
};

TEST_F(HistoryViewTest, AnEmptyHistoryShowsTodayWithZeros) {
    build(drifts.get());
    EXPECT_EQ(view->todayFigure(), QStringLiteral("0 min"));
    EXPECT_EQ(view->allTimeFigure(), QStringLiteral("0 min"));
    EXPECT_EQ(view->streakRow()->streakText(), QStringLiteral("No streak yet"));
    EXPECT_EQ(view->streakRow()->bestText(), QStringLiteral("Best: 0"));
    EXPECT_FALSE(view->streakRow()->topDistractionText());
    ASSERT_EQ(table().rowCount(), 1);
    // With no history there is exactly one row, today, with an empty bar.
    EXPECT_EQ(table().rowDayText(0), QStringLiteral("Fri, Mar 7"));
    EXPECT_EQ(table().rowLabel(0),
              QStringLiteral("Mar 7, 2025, 0 focused minutes, 0 completed sessions"));
    EXPECT_EQ(table().barFraction(0), 0);
    // The scale is 60 s even with no focus at all, so bars are measured against at least a minute.
    EXPECT_EQ(table().scale(), 60);
    EXPECT_EQ(
        view->footnote()->text(),
        QStringLiteral("Focus time includes partial sessions. Pauses and breaks are excluded."));
    EXPECT_EQ(view->sizeHint(), QSize(440, 400));
}

// Rows run from the oldest seeded day to today, and a day missing from the history shows as a zero
// row. Bars are fractions of the busiest day's 3000 s: 1530 / 3000 = 0.51 and 1500 / 3000 = 0.5.
// Minutes are whole minutes, so 1530 s reads 25.
TEST_F(HistoryViewTest, DaysOldestFirstWithGapsAndTotals) {
    seed({{QStringLiteral("2025-03-04"), {1530, 1}},
          {QStringLiteral("2025-03-06"), {3000, 2}},
          {QStringLiteral("2025-03-07"), {1500, 1}}});
    build(nullptr);
    ASSERT_EQ(table().rowCount(), 4);
    const struct {
        const char* day;
        qint64 minutes;
        qint64 sessions;
        double fraction;
    } rows[] = {{"Tue, Mar 4", 25, 1, 0.51},
                {"Wed, Mar 5", 0, 0, 0},  // the gap: an empty bar
                {"Thu, Mar 6", 50, 2, 1},
                {"Fri, Mar 7", 25, 1, 0.5}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table().rowDayText(i), QString::fromUtf8(rows[i].day));
        EXPECT_EQ(table().rowMinutes(i), rows[i].minutes);
        EXPECT_EQ(table().rowSessions(i), rows[i].sessions);
        EXPECT_DOUBLE_EQ(table().barFraction(i), rows[i].fraction);
    }
    EXPECT_EQ(view->todayFigure(), QStringLiteral("25 min"));
    // 1530 + 3000 + 1500 = 6030 s, which is 100 minutes and reads 1 h 40 min.
    EXPECT_EQ(view->allTimeFigure(), QStringLiteral("1 h 40 min"));  // 6030 s
    // March 6 and 7 both have sessions and make a 2-day streak; the empty March 5 breaks the run
    // from March 4.
    EXPECT_EQ(view->streakRow()->streakText(), QStringLiteral("2-day streak"));
    EXPECT_EQ(view->streakRow()->bestText(), QStringLiteral("Best: 2"));
}

// A busiest day of 30 s is drawn against the 60 s floor, so its bar is 30 / 60 = 0.5 long. The bar
// is kBarHeight tall and starts right after the day column, at kDayWidth.
TEST_F(HistoryViewTest, ABusiestDayUnderAMinuteIsDrawnAgainstAMinute) {
    seed({{QStringLiteral("2025-03-07"), {30, 0}}});
    build(nullptr);
    EXPECT_EQ(table().scale(), 60);
    EXPECT_DOUBLE_EQ(table().barFraction(0), 0.5);
    const QRectF bar = table().barRect(0);
    EXPECT_EQ(bar.height(), HistoryDayTable::kBarHeight);
    EXPECT_EQ(bar.left(), HistoryDayTable::kDayWidth);
}

// Today's row and figure come from the running phase, not from stored history. After 150 s today
// reads 2 min and its bar is 150 / 600 = 0.25 of yesterday's 600 s.
TEST_F(HistoryViewTest, ARunningFocusPhaseGrowsTodayWhileTheStoredHistoryStays) {
    seed({{QStringLiteral("2025-03-06"), {600, 0}}});
    build(nullptr);
    model->toggle();
    clock.advance(150);
    EXPECT_EQ(view->todayFigure(), QStringLiteral("2 min"));
    EXPECT_EQ(table().rowMinutes(lastRow()), 2);
    EXPECT_DOUBLE_EQ(table().barFraction(lastRow()), 150.0 / 600.0);
    EXPECT_FALSE(model->history().days.contains(QStringLiteral("2025-03-07")));

    // 750 s today now exceeds yesterday's 600. Today reads 12 min, the all-time figure is 600 +
    // 750 = 1350 s = 22 min, and yesterday's bar is 600 / 750 = 0.8.
    clock.advance(600);  // today is now the busiest day: every bar is drawn against it
    EXPECT_EQ(view->todayFigure(), QStringLiteral("12 min"));
    EXPECT_EQ(view->allTimeFigure(), QStringLiteral("22 min"));
    EXPECT_DOUBLE_EQ(table().barFraction(lastRow()), 1);
    EXPECT_DOUBLE_EQ(table().barFraction(0), 600.0 / 750.0);

    // The phase runs out: one more session, and a streak begins.
    clock.advance(25 * 60);
    EXPECT_EQ(table().rowSessions(lastRow()), 1);
    EXPECT_EQ(table().rowMinutes(lastRow()), 25);
    EXPECT_EQ(view->streakRow()->streakText(), QStringLiteral("1-day streak"));
}

// The top-distraction text is absent until the log has a drift. A drift recorded two days back
// still counts for the week, and the accessible name then adds it after the streak and best texts.
TEST_F(HistoryViewTest, TheWeeksTopDistractionShowsOnlyWhenThereIsOne) {
    seed({{QStringLiteral("2025-03-05"), {1500, 1}},
          {QStringLiteral("2025-03-06"), {1500, 1}},
          {QStringLiteral("2025-03-07"), {1500, 1}}});
    build(drifts.get());
    EXPECT_FALSE(view->streakRow()->topDistractionText());
    EXPECT_EQ(view->streakRow()->accessibleName(), QStringLiteral("3-day streak, Best: 3"));

    // A drift recorded while the window is open shows with the model's next change.
    drifts->record(QStringLiteral("news.example"), clock.now() - 2 * 86400.0);
    // The view reads the log on a model change, so setDriftsThisSession supplies one right after
    // the drift is recorded.
    model->setDriftsThisSession(1);
    EXPECT_EQ(view->streakRow()->topDistractionText(),
              QStringLiteral("Top distraction: news.example"));
    EXPECT_EQ(view->streakRow()->accessibleName(),
              QStringLiteral("3-day streak, Best: 3, Top distraction: news.example"));
}

// The table is one accessible list. Child 0 holds the column titles, then comes one leaf item per
// day, including the empty March 6. Each item's parent, index and hit test agree with the list.
TEST_F(HistoryViewTest, AssistiveTechnologiesReadEachRowAsOneElement) {
    seed({{QStringLiteral("2025-03-05"), {1530, 1}}, {QStringLiteral("2025-03-07"), {3000, 2}}});
    build(drifts.get());
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), tw::test::kEventWaitMs));

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&table());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 4);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("Day, Focused, Sessions"));
    const QStringList expected{
        QStringLiteral("Mar 5, 2025, 25 focused minutes, 1 completed session"),
        QStringLiteral("Mar 6, 2025, 0 focused minutes, 0 completed sessions"),
        QStringLiteral("Mar 7, 2025, 50 focused minutes, 2 completed sessions")};
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* row = list->child(1 + i);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->childCount(), 0);
        EXPECT_EQ(row->text(QAccessible::Name), expected[i]);
        EXPECT_EQ(list->indexOfChild(row), 1 + i);
        EXPECT_EQ(row->parent(), list);
        // Hit-testing the list at a row's centre must find that row, so the reported rects and
        // childAt agree.
        EXPECT_EQ(list->childAt(row->rect().center().x(), row->rect().center().y()), row);
    }
    // The elements read the table live.
    QAccessibleInterface* today = list->child(3);
    model->toggle();
    clock.advance(61);
    EXPECT_EQ(today->text(QAccessible::Name),
              QStringLiteral("Mar 7, 2025, 51 focused minutes, 2 completed sessions"));

    QAccessibleInterface* streak = QAccessible::queryAccessibleInterface(view->streakRow());
    ASSERT_TRUE(streak);
    EXPECT_EQ(streak->role(), QAccessible::StaticText);
    EXPECT_EQ(streak->childCount(), 0);
    // Only March 7 has sessions next to it, since March 6 is empty, so the streak is one day.
    EXPECT_EQ(streak->text(QAccessible::Name), QStringLiteral("1-day streak, Best: 1"));
}

// Names of the elements whose change events were posted, in order.
QStringList* changedNames = nullptr;
// The accessible-event sink for the next test. It appends "type | name" to changedNames and does
// nothing while that pointer is null.
void recordChange(QAccessibleEvent* event) {
    if (!changedNames) return;
    QAccessibleInterface* element = event->accessibleInterface();
    *changedNames << QStringLiteral("%1 | %2")
                         .arg(static_cast<int>(event->type()))
                         .arg(element ? element->text(QAccessible::Name) : QString());
}

// A row posts a change only when its spoken text differs. At 59 s today still reads 0 minutes, so
// nothing is posted. At 60 s it reads 1 minute, and exactly one NameChanged arrives, since March
// 6's row and the 1500 s scale stay the same.
TEST_F(HistoryViewTest, AssistiveTechnologiesHearOfRowsThatReadDifferently) {
    seed({{QStringLiteral("2025-03-06"), {1500, 1}}});
    build(nullptr);
    QStringList names;
    changedNames = &names;
    accessibleevents::setSink(recordChange);
    model->toggle();
    clock.advance(59);  // seconds, not yet a minute: the rows read the same
    EXPECT_TRUE(names.isEmpty()) << names.join(QLatin1Char('\n')).toStdString();
    clock.advance(1);
    EXPECT_EQ(names, QStringList{QStringLiteral("%1 | Mar 7, 2025, 1 focused minute, 0 completed "
                                                "sessions")
                                     .arg(static_cast<int>(QAccessible::NameChanged))});
    // Both are cleared before names, a local, goes out of scope, so later events reach no dangling
    // list.
    accessibleevents::setSink(nullptr);
    changedNames = nullptr;
}

// A year of history is one table widget, and a second of a running phase repaints today's row
// only (the busiest day stays the scale).
TEST_F(HistoryViewTest, AYearIsOneWidgetAndATickRepaintsTodayOnly) {
    // The child-widget count of an empty view is the baseline. 366 rows (365 days plus today) must
    // add no widgets, because the table draws its rows itself.
    build(nullptr);
    const int emptyWidgets = view->findChildren<QWidget*>().size();
    view.reset();

    seed(year(365));
    build(nullptr);
    EXPECT_EQ(table().rowCount(), 366);
    EXPECT_EQ(view->findChildren<QWidget*>().size(), emptyWidgets);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), tw::test::kEventWaitMs));
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    // Scrolling to the bottom puts today's row in the viewport, where a repaint can reach it.
    bar->setValue(bar->maximum());  // today at the bottom
    QApplication::processEvents();

    model->toggle();
    // Pending paints from starting the phase are flushed before the recorder is installed, so only
    // the tick's paints are recorded.
    QApplication::processEvents();
    PaintRecorder recorder;
    table().installEventFilter(&recorder);
    // One second of focus today stays far below the busiest day's 6030 s. The scale is unchanged,
    // and only today's row needs repainting.
    clock.advance(1);
    QApplication::processEvents();
    table().removeEventFilter(&recorder);
    EXPECT_FALSE(recorder.painted.isEmpty());
    // The bounding rect of everything painted must lie inside today's row.
    EXPECT_TRUE(QRegion(table().rowRect(lastRow())).contains(recorder.painted.boundingRect()))
        << "painted " << recorder.painted.boundingRect().y() << "+"
        << recorder.painted.boundingRect().height();
}

// Past an hour the figures are hours and the minutes past them, grouped as the locale groups
// digits: a year of work is not a five-digit count of minutes.
TEST_F(HistoryViewTest, TotalsPastAnHourAreHoursAndMinutes) {
    // 300 days carry 750 sessions × 1500 s plus 300 × 30 s, giving 1,134,000 s. Today's 7559 s is
    // 2 h 5 min 59 s, shown as 2 h 5 min. The sum, 1,141,559 s, is 317 h 5 min.
    QMap<QString, FocusHistory::Totals> days = year(300);                    // 1,134,000 s
    days.insert(QStringLiteral("2025-03-07"), {2 * 3600 + 5 * 60 + 59, 5});  // today
    seed(days);
    build(nullptr);
    EXPECT_EQ(view->todayFigure(), QStringLiteral("2 h 5 min"));
    EXPECT_EQ(view->allTimeFigure(), QStringLiteral("317 h 5 min"));

    // Whole days of focus before them, in a locale that groups digits with a dot.
    view.reset();
    // Days 300 to 599 back from yesterday lie before the year already seeded. Each adds 86400 s,
    // for 7200 h in all, so the total becomes 7517 h 5 min.
    for (int i = 300; i < 600; ++i) {
        days.insert(Calendar::dayKey(QDate(2025, 3, 6).addDays(-i)), {86400, 30});
    }
    seed(days);
    // Set after the old view is gone and before build, so the new view groups digits with a dot.
    // It restores the fixture's US English when the test body ends.
    const ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    build(nullptr);
    EXPECT_EQ(view->allTimeFigure(), QStringLiteral("7.517 h 5 min"));
}

// The window opens with today, the last row, in view, and keeps it there while the table grows;
// a user who scrolled back stays where they are. The column titles never scroll away.
TEST_F(HistoryViewTest, TodayIsInViewAndTheColumnTitlesStay) {
    // 365 days make the table taller than the viewport. The view opens scrolled to the end, with
    // today fully visible.
    seed(year(365));
    build(nullptr);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    const QRect viewport(view->scrollArea()->viewport()->mapToGlobal(QPoint(0, 0)),
                         view->scrollArea()->viewport()->size());
    // A row is on screen when its whole rect, mapped to global coordinates, lies inside the
    // viewport.
    const auto onScreen = [&](int row) {
        return viewport.contains(QRect(table().mapToGlobal(table().rowRect(row).topLeft()),
                                       table().rowRect(row).size()));
    };
    EXPECT_TRUE(onScreen(lastRow()));

    QWidget* header = view->header();
    ASSERT_TRUE(header);
    const QPoint headerAt = header->mapToGlobal(QPoint(0, 0));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&table());
    ASSERT_TRUE(list);
    QAccessibleInterface* titles = list->child(0);
    EXPECT_EQ(titles->text(QAccessible::Name), QStringLiteral("Day, Focused, Sessions"));
    // The titles element reports the header widget's rect rather than a rect inside the scrolled
    // table, which is why it is never offscreen.
    EXPECT_EQ(titles->rect(), QRect(headerAt, header->size()));
    EXPECT_FALSE(titles->state().offscreen);
    // The titles sit right above the rows, and the sessions column ends where the table's does.
    EXPECT_EQ(headerAt.y() + header->height(), viewport.top());
    EXPECT_LE(header->mapToGlobal(QPoint(header->width(), 0)).x(),
              viewport.right() + 1 + bar->width());

    // A new day: the table grows by a row, and today is still in view.
    clock.advance(86400);
    model->refreshStatisticsDay();
    QApplication::processEvents();
    EXPECT_EQ(table().rowCount(), 367);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(onScreen(lastRow()));

    // Scrolled back to the first day: the titles stay where they were, and the next day does not
    // pull the view away.
    bar->setValue(0);
    QApplication::processEvents();
    EXPECT_EQ(header->mapToGlobal(QPoint(0, 0)), headerAt);
    EXPECT_FALSE(titles->state().offscreen);
    EXPECT_TRUE(onScreen(0));
    clock.advance(86400);
    model->refreshStatisticsDay();
    QApplication::processEvents();
    EXPECT_EQ(table().rowCount(), 368);
    EXPECT_EQ(bar->value(), 0);

    // Back at the end, today is followed again.
    bar->setValue(bar->maximum());
    clock.advance(86400);
    model->refreshStatisticsDay();
    QApplication::processEvents();
    EXPECT_EQ(table().rowCount(), 369);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Row and spoken dates follow the given locale's order, names and punctuation. rowLabel uses the
// singular for 1 minute and 1 session, and groups 1440 as 1,440 in US English.
TEST(HistoryTextTest, DatesInTheUsersLocale) {
    const QDate d(2025, 3, 3);
    const struct {
        QLocale locale;
        const char* row;
        const char* spoken;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Mon, Mar 3", "Mar 3, 2025"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "Mon, 3 Mar", "3 Mar 2025"},
        {QLocale(QLocale::German, QLocale::Germany), "Mo., 3. M\u00e4rz", "3. M\u00e4rz 2025"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "3\u67083\u65e5\u6708",
         "2025\u5e743\u67083\u65e5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(historytext::rowDate(d, c.locale), QString::fromUtf8(c.row));
        EXPECT_EQ(historytext::spokenDate(d, c.locale), QString::fromUtf8(c.spoken));
    }
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(historytext::rowLabel(d, 1, 1, english),
              QStringLiteral("Mar 3, 2025, 1 focused minute, 1 completed session"));
    EXPECT_EQ(historytext::rowLabel(d, 1440, 12, english),
              QStringLiteral("Mar 3, 2025, 1,440 focused minutes, 12 completed sessions"));
}

}  // namespace
}  // namespace tw::test
