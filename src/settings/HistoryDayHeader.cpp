/*
 * Paints the day table's column titles in a widget of their own and keeps them over the table's
 * columns. The constructor makes this widget the table's header and repaints whenever the table
 * reports that its columns moved; paintEvent then takes the table's offset and content width and
 * lays the three titles over the spans the table paints into.
 */
#include "settings/HistoryDayHeader.h"

#include <QPainter>

#include "island/IslandViewStyle.h"
#include "settings/HistoryDayTable.h"
#include "settings/HistoryStyle.h"
#include "settings/HistoryText.h"

namespace tw {

namespace S = islandstyle;

HistoryDayHeader::HistoryDayHeader(HistoryDayTable* table, QWidget* parent)
    : QWidget(parent), table_(table) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    if (table) {
        table->setHeader(this);
        connect(table, &HistoryDayTable::columnsChanged, this, qOverload<>(&QWidget::update));
    }
}

QSize HistoryDayHeader::sizeHint() const {
    return QSize(table_ ? table_->sizeHint().width() : 0, kHeight);
}

QSize HistoryDayHeader::minimumSizeHint() const {
    return QSize(table_ ? table_->minimumSizeHint().width() : 0, kHeight);
}

void HistoryDayHeader::paintEvent(QPaintEvent*) {
    using T = HistoryDayTable;
    // The table's columns, in this widget's coordinates.
    int left = 0;
    int right = width();
    if (table_) {
        // Both positions go through the window because the header and the table need not share a
        // parent: a table at x 20 and a header at x 12 give left 8.
        left = table_->mapTo(window(), QPoint(0, 0)).x() - mapTo(window(), QPoint(0, 0)).x();
        right = left + table_->contentWidth();
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const historystyle::Colors colors = historystyle::colors(palette());
    const QFont caption = historystyle::captionFont();
    const int h = height();
    S::paintText(p, QRectF(left, 0, T::kDayWidth, h), historytext::dayColumn(), caption,
                 colors.secondary, Qt::AlignLeft);
    // The Focused title spans everything between the day and sessions columns, the bar and the
    // minutes together.
    S::paintText(p,
                 QRectF(left + T::kDayWidth, 0, right - left - T::kDayWidth - T::kSessionsWidth, h),
                 historytext::focusedColumn(), caption, colors.secondary, Qt::AlignLeft);
    S::paintText(p, QRectF(right - T::kSessionsWidth, 0, T::kSessionsWidth, h),
                 historytext::sessionsColumn(), caption, colors.secondary, Qt::AlignRight);
}

}  // namespace tw
