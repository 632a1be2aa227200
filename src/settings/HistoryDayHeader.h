#pragma once

// The column titles of the history window's day table ("Day", "Focused", "Sessions"), above the
// table's scroll area so that they stay in view while the days scroll beneath. The titles line
// up with the table's columns wherever the table is and however wide it is (a scroll bar beside
// it takes width from the table only).

#include <QPointer>
#include <QWidget>

namespace tw {

class HistoryDayTable;

class HistoryDayHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 22;

    // Becomes the table's header: assistive technologies find it as the table's first element.
    explicit HistoryDayHeader(HistoryDayTable* table, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<HistoryDayTable> table_;
};

}  // namespace tw
