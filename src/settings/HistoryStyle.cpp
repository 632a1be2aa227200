/*
 * Builds the history window's colours from the active palette, fading the text colour for
 * secondary, dimmed and track inks, and gives its fonts at fixed sizes and weights from the
 * island's font helper.
 */
#include "settings/HistoryStyle.h"

#include "island/IslandViewStyle.h"
#include "support/Contrast.h"
#include "support/ModeColors.h"

namespace tw::historystyle {

namespace {

QColor shade(QColor ink, double opacity) {
    // Multiplies the existing alpha instead of replacing it: an opaque ink at 0.1 gives alpha 0.1,
    // a half-transparent one 0.05.
    ink.setAlphaF(static_cast<float>(ink.alphaF() * opacity));
    return ink;
}

}  // namespace

Colors colors(const QPalette& palette) {
    // Only the Active group is read, so the colours do not change when the window loses focus.
    const QColor ink = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor background = palette.color(QPalette::Active, QPalette::Window);
    // Secondary and dimmed text fade towards the background only as far as they stay readable.
    return Colors{ink,
                  contrast::readableShade(ink, background, 0.6),
                  contrast::readableShade(ink, background, 0.45),
                  shade(ink, 0.1),
                  modecolors::focus(),
                  contrast::readableAccent(modecolors::focus(), background)};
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
