/*
 * Turns a symbol name into a one-colour image. The desktop theme icon is used when the name maps
 * to one the theme has; otherwise the bundled SVG under ":/icons/" is used. The shape is then
 * tinted with the SourceIn mode. symbolImage caches finished images by symbol, pixel size and
 * colour. paintSymbol reads the device pixel ratio from the painter's device and centres the image
 * in the given rect.
 */
#include "settings/SymbolIcon.h"

#include <QFile>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

namespace tw {

QString themeIconName(const QString& symbol) {
    // Only these two symbols have theme equivalents. value() returns an empty QString for any
    // other name, and drawShape then skips the theme.
    static const QHash<QString, QString> names{
        {QStringLiteral("keyboard"), QStringLiteral("input-keyboard-symbolic")},
        {QStringLiteral("eye.slash"), QStringLiteral("view-conceal-symbolic")},
    };
    return names.value(symbol);
}

namespace {

// Draws the symbol's shape into `image` (any colour; the caller tints it).
void drawShape(QImage& image, const QString& symbol) {
    const int px = image.width();
    const QString theme = themeIconName(symbol);
    // Falls through to the SVG when the name is unmapped, the theme lacks the icon, or the theme
    // returns a null pixmap.
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme)) {
        const QPixmap pixmap = QIcon::fromTheme(theme).pixmap(QSize(px, px));
        if (!pixmap.isNull()) {
            QPainter p(&image);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawPixmap(QRect(0, 0, px, px), pixmap);
            return;
        }
    }
    const QString path = QStringLiteral(":/icons/") + symbol + QStringLiteral(".svg");
    // A missing or invalid SVG leaves the image as the caller filled it: fully transparent.
    if (!QFile::exists(path)) return;
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, px, px));
}

}  // namespace

QImage symbolImage(const QString& symbol, int size, const QColor& color, double dpr) {
    // NaN, infinity and ratios below 1 all become 1. Example: size 16 at dpr 1.5 gives px = 24; at
    // dpr 1.25 it gives ceil(20.0) = 20.
    dpr = std::isfinite(dpr) ? std::max(1.0, dpr) : 1.0;
    const int px = std::max(1, static_cast<int>(std::ceil(size * dpr)));
    // The key holds the physical pixel count and the ARGB value in hex. So a symbol in two
    // colours, or at two ratios that round differently, gets two cache entries.
    const QString key = symbol + QLatin1Char('|') + QString::number(px) + QLatin1Char('|') +
                        QString::number(color.rgba(), 16);
    static QHash<QString, QImage> cache;
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    drawShape(image, symbol);
    {
        QPainter p(&image);
        // SourceIn keeps the drawn alpha and replaces every colour with `color`, so transparent
        // pixels stay transparent.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    image.setDevicePixelRatio(dpr);
    // A handful of symbols in a few sizes and colours; a bound all the same.
    if (cache.size() > 256) cache.clear();
    cache.insert(key, image);
    return image;
}

void paintSymbol(QPainter& p, const QString& symbol, const QRectF& rect, int size,
                 const QColor& color) {
    if (size <= 0) return;
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QImage image = symbolImage(symbol, size, color, dpr);
    // The target is always size×size logical units, whatever the rect's size. Example: rect centre
    // (50, 50) and size 16 give (42, 42, 16, 16).
    const QRectF target(rect.center().x() - size / 2.0, rect.center().y() - size / 2.0, size, size);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image);
    p.restore();
}

}  // namespace tw
