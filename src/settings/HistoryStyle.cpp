#include "settings/HistoryStyle.h"

#include "island/IslandViewStyle.h"
#include "support/ModeColors.h"

namespace tw::historystyle {

namespace {

QColor shade(QColor ink, double opacity) {
    ink.setAlphaF(static_cast<float>(ink.alphaF() * opacity));
    return ink;
}

}  // namespace

Colors colors(const QPalette& palette) {
    const QColor ink = palette.color(QPalette::Active, QPalette::WindowText);
    return Colors{ink, shade(ink, 0.6), shade(ink, 0.45), shade(ink, 0.1), modecolors::focus()};
}

QFont captionFont() {
    return islandstyle::font(11);
}

QFont rowFont() {
    return islandstyle::font(12);
}

QFont todayFont() {
    return islandstyle::font(30, QFont::DemiBold);
}

QFont allTimeFont() {
    return islandstyle::font(24, QFont::Medium);
}

QFont streakFont() {
    return islandstyle::font(12.5, QFont::Medium);
}

QFont footnoteFont() {
    return islandstyle::font(11);
}

}  // namespace tw::historystyle
