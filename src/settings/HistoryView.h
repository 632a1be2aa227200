#pragma once

// The content of the history window: today's focused time and the all-time total, the streak
// row, a table of every day since the first recorded one (today's row in view) and a footnote. It
// is a read-only view of the timer model (and of the drift log for the week's top distraction) and
// redraws whenever the model publishes a change: once a second while a phase runs, when today's
// figure and bar grow with the running focus segment. A redraw reads the model's day series and
// updates the existing widgets in place; only what changed is repainted.

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QScrollArea;

namespace tw {

class DriftLog;
class HistoryDayHeader;
class HistoryDayTable;
class HistoryStreakRow;
class TimerModel;

class HistoryView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 440;
    static constexpr int kHeight = 400;
    static constexpr int kPadding = 24;
    static constexpr int kSectionGap = 22;
    static constexpr int kScrollGap = 8;

    // `drifts` may be null (no top distraction then).
    HistoryView(TimerModel& model, const DriftLog* drifts, QWidget* parent = nullptr);
    ~HistoryView() override;

    // Reads the model again and updates what changed. Called on every published change.
    void refresh();
    // The same without the streaks and the top distraction, which the running time leaves as
    // they are.
    void refreshRunning();

    // What the view shows, for the tests and the screenshots.
    QString todayFigure() const;
    QString allTimeFigure() const;
    HistoryStreakRow* streakRow() const { return streakRow_; }
    HistoryDayTable* table() const { return table_; }
    HistoryDayHeader* header() const { return header_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QLabel* footnote() const { return footnote_; }

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    TimerModel& model_;
    const DriftLog* drifts_;
    QLabel* todayCaption_ = nullptr;
    QLabel* todayFigure_ = nullptr;
    QLabel* allTimeCaption_ = nullptr;
    QLabel* allTimeFigure_ = nullptr;
    HistoryStreakRow* streakRow_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    HistoryDayTable* table_ = nullptr;
    HistoryDayHeader* header_ = nullptr;
    bool followsToday_ = true;
    QLabel* footnote_ = nullptr;
};

}  // namespace tw
