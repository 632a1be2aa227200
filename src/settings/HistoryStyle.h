#pragma once

// The history window's colours and fonts. It draws on the window's own background, so its inks
// are the palette's text colour at the island's shades (full for figures, faded for secondary
// and dimmed text as far as it stays readable on the window, a faint tint for tracks), with the
// focus colour of the timer for what belongs to focus.

#include <QColor>
#include <QFont>
#include <QPalette>

namespace tw::historystyle {

struct Colors {
    QColor primary;
    QColor secondary;
    QColor dimmed;  // "No streak yet"
    QColor track;   // the bars' empty capsules
    QColor focus;
    QColor focusText;  // the focus colour where it colours text (the streak), readable
};

Colors colors(const QPalette& palette);

QFont captionFont();  // "Today", "All time", the column titles
QFont rowFont();      // the table's rows
QFont todayFont();    // the "Today" figure: 30, semibold
QFont allTimeFont();  // the "All time" figure: 24, medium
QFont streakFont();   // the streak row: 12.5, medium
QFont footnoteFont();

}  // namespace tw::historystyle
