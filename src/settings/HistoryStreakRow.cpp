/*
 * Keeps the current streak, the best streak and the optional top distraction, mirrors them in the
 * widget's accessible name (which the accessibility factory reads as one static text) and paints
 * them left to right on one line. set() changes the name and the painting together.
 */
#include "settings/HistoryStreakRow.h"

#include <QFontMetricsF>
#include <QPainter>

#include "island/IslandViewStyle.h"
#include "settings/HistoryAccessibility.h"
#include "settings/HistoryStyle.h"
#include "settings/HistoryText.h"

namespace tw {

HistoryStreakRow::HistoryStreakRow(QWidget* parent) : QWidget(parent) {
    historyaccess::installFactory();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The name is set before any call to set(), so a fresh row already reads as no streak with a
    // best of 0.
    setAccessibleName(historytext::streakRowLabel(streak_, best_, top_));
}

void HistoryStreakRow::set(qint64 streak, qint64 best, const std::optional<QString>& top) {
    // An unchanged streak, best and distraction neither repaint nor post a new name.
    if (streak == streak_ && best == best_ && top == top_) return;
    streak_ = streak;
    best_ = best;
    top_ = top;
    setAccessibleName(historytext::streakRowLabel(streak_, best_, top_));
    update();
}

QString HistoryStreakRow::streakText() const {
    return historytext::streak(streak_);
}

QString HistoryStreakRow::bestText() const {
    return historytext::best(best_);
}

std::optional<QString> HistoryStreakRow::topDistractionText() const {
    if (!top_) return std::nullopt;
    return historytext::topDistraction(*top_);
}

QSize HistoryStreakRow::sizeHint() const {
    // As tall as one line of the streak font, rounded up; the width of 300 is only a preference.
    return QSize(300,
                 static_cast<int>(std::ceil(QFontMetricsF(historystyle::streakFont()).height())));
}

void HistoryStreakRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const historystyle::Colors colors = historystyle::colors(palette());
    const QFont font = historystyle::streakFont();
    const QFontMetricsF fm(font);
    const double h = height();
    double x = 0;

    // A streak of at least one day shows in the readable focus colour, flame and text alike; no
    // streak is dimmed.
    const QColor streakInk = streak_ >= 1 ? colors.focusText : colors.dimmed;
    islandstyle::paintIcon(p, QStringLiteral("flame.fill"), QRectF(x, 0, kIconSize, h), kIconSize,
                           streakInk);
    x += kIconSize + 4;
    const QString streak = streakText();
    islandstyle::paintText(p, QRectF(x, 0, width() - x, h), streak, font, streakInk, Qt::AlignLeft);
    // Each item starts after the previous one's advance plus kItemGap; the flame takes kIconSize +
    // 4, so the streak text starts at x 17.
    x += fm.horizontalAdvance(streak) + kItemGap;

    const QString best = bestText();
    islandstyle::paintText(p, QRectF(x, 0, std::max(0.0, width() - x), h), best, font,
                           colors.secondary, Qt::AlignLeft);
    x += fm.horizontalAdvance(best) + kItemGap;

    // Painted last, so it gets only the width the other items leave, which may be none.
    if (const auto top = topDistractionText()) {
        islandstyle::paintText(p, QRectF(x, 0, std::max(0.0, width() - x), h), *top, font,
                               colors.secondary, Qt::AlignLeft);
    }
}

}  // namespace tw
