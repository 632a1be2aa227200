#pragma once

// The symbols of the settings, history and welcome windows: the desktop's icon theme where the
// freedesktop icon names have an icon of the same meaning ("input-keyboard-symbolic" for
// "keyboard"), else the program's own SVG named after the symbol (":/icons/<symbol>.svg"). Either
// is drawn in one colour, as a symbol is.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace tw {

// The theme icon that stands for `symbol`; empty when none does.
QString themeIconName(const QString& symbol);

// `symbol` at `size` points in `color`, for a device pixel ratio; a transparent image when
// neither the theme nor the program has the symbol.
QImage symbolImage(const QString& symbol, int size, const QColor& color, double devicePixelRatio);

// Draws `symbol` at `size` centred in `rect`.
void paintSymbol(QPainter& p, const QString& symbol, const QRectF& rect, int size,
                 const QColor& color);

}  // namespace tw
