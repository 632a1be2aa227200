#pragma once

// The day table of the history window: one row per day of the series, oldest first, each with
// the day, a bar of its focused time against the busiest day (at least a minute), its whole
// minutes and its completed sessions. One widget paints every row, so a year of history is one
// widget, and a new series repaints only the rows that changed (all of them only when the scale
// changed). The column titles are a widget of their own (HistoryDayHeader.h) that stays in view
// above the scrolling rows. Assistive technologies read the titles and each row as one element
// (HistoryAccessibility.h).

#include <QDate>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "timer/FocusHistory.h"

namespace tw {

class HistoryDayTable : public QWidget {
    Q_OBJECT
public:
    // Column widths and heights, in points.
    static constexpr int kDayWidth = 85;
    static constexpr int kMinutesWidth = 48;
    static constexpr int kSessionsWidth = 55;
    static constexpr int kBarGap = 8;  // between the bar and the minutes
    static constexpr int kRowHeight = 22;
    static constexpr int kBarHeight = 8;

    explicit HistoryDayTable(QWidget* parent = nullptr);
    ~HistoryDayTable() override;

    // Space left free at the trailing edge (beside a scroll bar).
    void setTrailingInset(int inset);
    int trailingInset() const { return inset_; }
    // The width the columns share, from the leading edge: the sessions column ends here.
    int contentWidth() const { return std::max(0, width() - inset_); }

    // The widget that shows the column titles, which assistive technologies find as the
    // table's first element.
    void setHeader(QWidget* header);
    QWidget* header() const { return header_; }

    // Takes the series to show.
    void setDays(const std::vector<FocusDay>& days);

    int rowCount() const { return static_cast<int>(rows_.size()); }
    QDate rowDate(int row) const;
    qint64 rowMinutes(int row) const;
    qint64 rowSessions(int row) const;
    // What a row reads as: "Mar 3, 2025, 25 focused minutes, 1 completed session".
    QString rowLabel(int row) const;
    // The day as the row shows it ("Mon, Mar 3").
    QString rowDayText(int row) const;
    // The column titles read as one element: "Day, Focused, Sessions".
    QString headerLabel() const;
    // The largest focused seconds of the series, at least 60.
    double scale() const { return scale_; }
    // The share of the bar's width that a row's capsule fills.
    double barFraction(int row) const;

    QRect rowRect(int row) const;
    // Where a row's bar lies.
    QRectF barRect(int row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The columns moved: the table was resized or its trailing inset changed.
    void columnsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        Instant start;
        QDate date;
        QString dayText;  // formatted once per day, not once per redraw
        double seconds = 0;
        qint64 minutes = 0;
        qint64 sessions = 0;
    };

    int height(int rows) const { return rows * kRowHeight; }

    std::vector<Row> rows_;
    double scale_ = 60;
    int inset_ = 0;
    QPointer<QWidget> header_;
};

}  // namespace tw
