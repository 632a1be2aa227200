/*
 * Keeps one Row per day of the series and paints every row in this one widget. setDays compares
 * the new series with the cached rows, updates only what differs, repaints the changed rows or,
 * when the scale moved, everything, and then tells the accessibility layer of a new row count or
 * of relabelled rows. Painting, size hints and bar geometry derive from the width constants and
 * contentWidth(), which setTrailingInset shrinks; columnsChanged tells the header to follow.
 */
#include "settings/HistoryDayTable.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "island/IslandViewStyle.h"
#include "settings/HistoryAccessibility.h"
#include "settings/HistoryStyle.h"
#include "settings/HistoryText.h"
#include "support/Calendar.h"

namespace tw {

namespace S = islandstyle;

HistoryDayTable::HistoryDayTable(QWidget* parent) : QWidget(parent) {
    historyaccess::installFactory();
    // The rows paint only text and capsules, so the widget is not marked opaque and its parent's
    // background shows through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Height follows the row count exactly: zero until a series arrives.
    setFixedHeight(height(0));
}

HistoryDayTable::~HistoryDayTable() = default;

void HistoryDayTable::setDays(const std::vector<FocusDay>& days) {
    // The scale is the busiest finite day but never under a minute: days of 30 and 1500 seconds
    // give 1500, so the first bar fills 2%, while a series of only short days still draws short
    // bars.
    double scale = 60;
    for (const FocusDay& d : days) {
        if (std::isfinite(d.seconds)) scale = std::max(scale, d.seconds);
    }
    const bool rescaled = scale != scale_;
    scale_ = scale;

    const int oldCount = rowCount();
    const int count = static_cast<int>(days.size());
    if (count != oldCount) {
        rows_.resize(days.size());
        setFixedHeight(height(count));
    }
    int firstChanged = -1;
    int lastChanged = -1;
    for (int i = 0; i < count; ++i) {
        const FocusDay& d = days[static_cast<size_t>(i)];
        Row& row = rows_[static_cast<size_t>(i)];
        const bool newDay = i >= oldCount || row.start != d.date;
        const bool changed = newDay || row.seconds != d.seconds || row.sessions != d.sessions;
        if (!changed) continue;
        if (newDay) {
            row.start = d.date;
            // The date and its formatted text are worked out only for a new day, not on each
            // refresh of the same day.
            row.date = Calendar::shared().localDate(d.date);
            row.dayText = historytext::rowDate(row.date);
        }
        // A day whose seconds changed while its whole minutes and sessions did not is repainted,
        // since its bar moved, but keeps its accessible label.
        const bool relabelled = newDay || row.minutes != d.minutes() || row.sessions != d.sessions;
        row.seconds = d.seconds;
        row.minutes = d.minutes();
        row.sessions = d.sessions;
        // With a new scale every bar changes, so the single full update below replaces the per-row
        // ones.
        if (!rescaled) update(rowRect(i));
        if (relabelled) {
            if (firstChanged < 0) firstChanged = i;
            lastChanged = i;
        }
    }
    if (rescaled) update();
    if (count != oldCount) historyaccess::rowCountChanged(this);
    // One announcement covers the first to the last relabelled row, unchanged rows between them
    // included.
    if (firstChanged >= 0) historyaccess::rowsRelabelled(this, firstChanged, lastChanged);
}

void HistoryDayTable::setTrailingInset(int inset) {
    // A negative inset counts as none; an unchanged inset neither repaints nor signals.
    inset = std::max(0, inset);
    if (inset == inset_) return;
    inset_ = inset;
    update();
    Q_EMIT columnsChanged();
}

void HistoryDayTable::setHeader(QWidget* header) {
    header_ = header;
}

void HistoryDayTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Height changes follow the row count and leave the columns in place, so only a change of
    // width is signalled.
    if (event->size().width() != event->oldSize().width()) Q_EMIT columnsChanged();
}

QDate HistoryDayTable::rowDate(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)].date : QDate();
}

qint64 HistoryDayTable::rowMinutes(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)].minutes : 0;
}

qint64 HistoryDayTable::rowSessions(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)].sessions : 0;
}

QString HistoryDayTable::rowLabel(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    const Row& r = rows_[static_cast<size_t>(row)];
    return historytext::rowLabel(r.date, r.minutes, r.sessions);
}

QString HistoryDayTable::rowDayText(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)].dayText : QString();
}

QString HistoryDayTable::headerLabel() const {
    return historytext::dayColumn() + QStringLiteral(", ") + historytext::focusedColumn() +
           QStringLiteral(", ") + historytext::sessionsColumn();
}

double HistoryDayTable::barFraction(int row) const {
    if (row < 0 || row >= rowCount()) return 0;
    const double seconds = rows_[static_cast<size_t>(row)].seconds;
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    // Non-finite or non-positive seconds draw no fill; seconds above the scale are capped at a
    // full bar.
    return std::clamp(seconds / scale_, 0.0, 1.0);
}

QRect HistoryDayTable::rowRect(int row) const {
    return QRect(0, row * kRowHeight, width(), kRowHeight);
}

QRectF HistoryDayTable::barRect(int row) const {
    const QRect r = rowRect(row);
    // The bar takes what the fixed columns leave: a content width of 316 gives 316 − 85 − 8 − 48 −
    // 55 = 120.
    const double w =
        std::max(0, contentWidth() - kDayWidth - kBarGap - kMinutesWidth - kSessionsWidth);
    return QRectF(kDayWidth, r.center().y() + 0.5 - kBarHeight / 2.0, w, kBarHeight);
}

QSize HistoryDayTable::sizeHint() const {
    // Prefers a 120-point bar; the minimum size leaves the bar no width.
    return QSize(kDayWidth + 120 + kBarGap + kMinutesWidth + kSessionsWidth, height(rowCount()));
}

QSize HistoryDayTable::minimumSizeHint() const {
    return QSize(kDayWidth + kBarGap + kMinutesWidth + kSessionsWidth, height(rowCount()));
}

void HistoryDayTable::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) {
        // Day texts are cached per row, so a locale change must format them again; row labels are
        // built on demand and need nothing.
        for (Row& row : rows_) row.dayText = historytext::rowDate(row.date);
        update();
    }
    QWidget::changeEvent(event);
}

void HistoryDayTable::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const historystyle::Colors colors = historystyle::colors(palette());
    const QRect dirty = event->rect();
    const int w = contentWidth();

    // Only the rows the event asks for: a scrolled year paints what shows.
    const int first = std::max(0, dirty.top() / kRowHeight);
    // A dirty rectangle from y 30 to 70 paints rows 1 to 3; an empty table gives last −1 and
    // paints nothing.
    const int last = std::min(rowCount() - 1, dirty.bottom() / kRowHeight);
    const QFont text = historystyle::rowFont();
    for (int i = first; i <= last; ++i) {
        const Row& row = rows_[static_cast<size_t>(i)];
        const QRect r = rowRect(i);
        S::paintText(p, QRectF(0, r.y(), kDayWidth - 4, r.height()), row.dayText, text,
                     colors.primary, Qt::AlignLeft);
        const QRectF bar = barRect(i);
        const double radius = bar.height() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(colors.track);
        p.drawRoundedRect(bar, radius, radius);
        const double fraction = barFraction(i);
        // A day without focus shows only the empty track.
        if (fraction > 0) {
            QRectF fill = bar;
            fill.setWidth(bar.width() * fraction);
            p.setBrush(colors.focus);
            // A capsule narrower than its height is drawn as a dot of the same height.
            p.drawRoundedRect(fill, std::min(radius, fill.width() / 2), radius);
        }
        // Minutes and sessions are right-aligned against contentWidth rather than the widget's
        // width, so a trailing inset keeps them clear of the scroll bar.
        S::paintTabularText(
            p, QRectF(w - kSessionsWidth - kMinutesWidth, r.y(), kMinutesWidth, r.height()),
            historytext::figure(row.minutes), text, colors.primary, Qt::AlignRight);
        S::paintTabularText(p, QRectF(w - kSessionsWidth, r.y(), kSessionsWidth, r.height()),
                            historytext::figure(row.sessions), text, colors.primary,
                            Qt::AlignRight);
    }
}

}  // namespace tw
